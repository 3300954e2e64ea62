#include "core/titles/LocalEntry.h"

#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"

AddLocalResult addLocalEntry(TitleListModel& model, const QString& path, QString* problem)
{
    if (path.trimmed().isEmpty())
        return AddLocalResult::Skipped;
    if (!path.contains(QLatin1String(".XBE"), Qt::CaseInsensitive))
        return AddLocalResult::Skipped;
    if (model.containsLocation(TitleEntry::LocalPrefix + path))
        return AddLocalResult::Listed;
    const Xbe::ListedTitle read = Xbe::ReadListedTitle(path);
    if (!read.title) {
        if (problem)
            *problem = read.problem;
        return AddLocalResult::Unlisted;
    }
    model.addEntry(TitleEntry::fromFile(TitleEntry::LocalPrefix, path, *read.title));
    return AddLocalResult::Added;
}
