// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/LocalEntry.h"

#include "core/base/Location.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"

namespace
{

// Whether path holds ".XBE" in any letter case. Only its dots are looked at: a search that
// ignores case folds every character of the path.
bool containsXbe(QStringView path)
{
    const QLatin1String xbe(".XBE");
    for (qsizetype dot = path.indexOf(QLatin1Char('.')); dot >= 0;
         dot = path.indexOf(QLatin1Char('.'), dot + 1))
        if (path.mid(dot, xbe.size()).compare(xbe, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

AddLocalResult addLocalEntry(TitleListModel& model, const LocalFile& file, QString* problem)
{
    const QString& path = file.path();
    if (path.trimmed().isEmpty())
        return AddLocalResult::Skipped;
    if (!containsXbe(path))
        return AddLocalResult::Skipped;
    const Location place = Location::local(path);
    if (model.containsLocation(place))
        return AddLocalResult::Listed;
    const Xbe::ListedTitle read = file.readTitle();
    if (!read.title) {
        if (problem)
            *problem = read.problem;
        return AddLocalResult::Unlisted;
    }
    model.addEntry(TitleEntry::fromFile(place, *read.title));
    return AddLocalResult::Added;
}
