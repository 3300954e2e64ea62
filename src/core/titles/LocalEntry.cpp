#include "core/titles/LocalEntry.h"

#include "core/ftp/Location.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"

AddLocalResult addLocalEntry(TitleListModel& model, const LocalFile& file, QString* problem)
{
    const QString& path = file.path();
    if (path.trimmed().isEmpty())
        return AddLocalResult::Skipped;
    if (!path.contains(QLatin1String(".XBE"), Qt::CaseInsensitive))
        return AddLocalResult::Skipped;
    const Location place = Location::local(path);
    if (model.containsLocation(place.text()))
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
