// SPDX-License-Identifier: GPL-3.0-or-later
// Rename titles: rename rules on the selected rows, or on all the rows shown.
#include "gui/MainWindow.h"

#include "gui/RenameDialog.h"
#include "gui/TitleListView.h"

void MainWindow::renameTitles()
{
    QVector<int> rows = titleList()->selectedRows();
    const bool selected = !rows.isEmpty();
    // With none selected, the rows shown: all of them, or those a filter passes.
    if (!selected) {
        const TitleFilterProxy* shown = titleList()->shownRows();
        rows.reserve(shown->rowCount());
        for (int row = 0; row < shown->rowCount(); ++row)
            rows << shown->modelRow(shown->index(row, 0));
    }
    if (rows.isEmpty())
        return;
    QVector<RenamePreview::Row> renamed;
    renamed.reserve(rows.size());
    for (const int row : rows) {
        const TitleEntry& entry = m_titles->entry(row);
        renamed.push_back({entry.location, entry.current});
    }
    RenameDialog dialog(renamed, selected, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QVector<TitleEdit> edits = dialog.edits();
    if (!edits.isEmpty())
        editTitles(edits, QStringLiteral("Rename titles"));
    setMessage(edits.size() == 1 ? QStringLiteral("1 title renamed.")
                                 : QStringLiteral("%1 titles renamed.").arg(edits.size()));
    focusList();
}
