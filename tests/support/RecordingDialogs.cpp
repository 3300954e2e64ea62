#include "RecordingDialogs.h"

bool RecordingDialogs::show(QWidget*, Kind kind, const QString& text)
{
    shown.append({kind, caption(kind), text});
    return answers.isEmpty() ? true : answers.dequeue();
}

RecordingDialogs* RecordingDialogs::install()
{
    auto dialogs = std::make_unique<RecordingDialogs>();
    RecordingDialogs* raw = dialogs.get();
    Dialogs::install(std::move(dialogs));
    return raw;
}
