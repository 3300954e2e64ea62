/*
 * Turns a local path into a row of the title list, testing the path and the listed locations
 * first, so that a file is opened only when it could become a new row.
 */
#include "app/LocalEntry.h"

#include "app/TitleListModel.h"
#include "disk/LocalTitles.h"

AddLocalResult addLocalEntry(TitleListModel& model, const QString& path)
{
    if (path.trimmed().isEmpty())
        return AddLocalResult::Skipped;
    if (!path.contains(QLatin1String(".XBE"), Qt::CaseInsensitive))
        return AddLocalResult::Skipped;
    if (model.containsLocation(TitleEntry::LocalPrefix + path))
        return AddLocalResult::Skipped;
    const std::optional<QString> title = LocalTitles::read(path);
    if (!title)
        return AddLocalResult::NotXbe;
    model.addEntry(TitleEntry::fromFile(TitleEntry::LocalPrefix, path, *title));
    return AddLocalResult::Added;
}
