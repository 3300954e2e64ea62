// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/Location.h"
#include "core/xbe/XbeInfo.h"
#include "core/xbe/XbeTitle.h"

#include <QString>
#include <QUuid>
#include <optional>

// One row of the title list. Its columns (TitleColumns) show these fields: the titles,
// the location and the console, the modified flag, the certificate's facts once read and
// the dashboard title.
struct TitleEntry {
    // As many as the title field holds (UTF-16 units).
    static constexpr int MaxCurrentLength = Xbe::TitleUnits;

    QString current;  // the title as the user sees and edits it
    QString original; // the title last read from or written to the file
    // Where the file is; a blank row has a local one with no path.
    Location location = Location::local(QString());
    QUuid console; // the id of the console the file is on; null for a local row
    bool modified = false;
    std::optional<Xbe::CertificateFacts> facts; // none until read
    // The title of the game folder's _resources/default.xml (DashboardXml), which some
    // dashboards show instead of the XBE's; empty until read, or when there is none.
    QString dashboardTitle;

    // The text of one column (TitleColumns::Id): the location as "HDD:" or "FTP:" and the
    // path, the console as its id in braces (Settings::guidText; empty for a local row),
    // the modified flag as "True" or "False"; the facts are empty until read.
    QString text(int column) const;

    static TitleEntry fromFile(const Location& place, const QString& title,
                               const QUuid& console = QUuid());
};
