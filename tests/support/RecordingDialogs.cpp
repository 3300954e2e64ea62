// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingDialogs.h"

// Each dialog call first records what was asked and then takes the oldest queued answer, or a
// default when the queue is empty, so tests fill the queues before the code under test asks. Boxes
// go to shown, the other dialogs to asked.
bool RecordingDialogs::showBox(QWidget* parent, Kind kind, const QString& text)
{
    shown.append({kind, caption(kind), text, ownerFor(parent)});
    // Runs before the queue is read, so onShow can still enqueue the answer to this very box. Its
    // argument refers into shown and may dangle once another box is appended.
    if (onShow)
        onShow(shown.last());
    return answers.isEmpty() ? true : answers.dequeue();
}

QStringList RecordingDialogs::openXbeFiles(QWidget*)
{
    asked << QStringLiteral("open");
    return openAnswers.isEmpty() ? QStringList() : openAnswers.dequeue();
}

QString RecordingDialogs::chooseFolder(QWidget*, const QString& prompt)
{
    asked << QStringLiteral("folder:") + prompt;
    return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
}

Dialogs::ExportFile RecordingDialogs::saveTextFile(QWidget*)
{
    asked << QStringLiteral("save");
    return saveAnswers.isEmpty() ? ExportFile() : saveAnswers.dequeue();
}

QString RecordingDialogs::openTitleList(QWidget*)
{
    asked << QStringLiteral("open list");
    return listAnswers.isEmpty() ? QString() : listAnswers.dequeue();
}

std::optional<QString> RecordingDialogs::inputText(QWidget*, const QString& caption,
                                                   const QString& prompt)
{
    asked << QStringLiteral("input:%1:%2").arg(caption, prompt);
    return inputAnswers.isEmpty() ? std::nullopt : inputAnswers.dequeue();
}

RecordingDialogs* RecordingDialogs::install()
{
    auto dialogs = std::make_unique<RecordingDialogs>();
    RecordingDialogs* raw = dialogs.get();
    // Ownership moves to Dialogs here, so the returned pointer is good only while that object is
    // kept.
    Dialogs::install(std::move(dialogs));
    return raw;
}
