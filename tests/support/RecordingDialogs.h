// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/Dialogs.h"

#include <QList>
#include <QQueue>
#include <functional>

// Dialogs for tests: records every box it is asked to show and answers from a queue
// filled in advance (Yes/OK when the queue is empty). Never blocks.
class RecordingDialogs : public Dialogs
{
public:
    struct Shown {
        Kind kind;
        QString caption;
        QString text;
        QWidget* owner; // the window the box is parented to (Dialogs::ownerFor)
    };

    bool showBox(QWidget* parent, Kind kind, const QString& text) override;
    QStringList openXbeFiles(QWidget* parent) override;
    QString chooseFolder(QWidget* parent, const QString& prompt) override;
    ExportFile saveTextFile(QWidget* parent) override;
    QString openTitleList(QWidget* parent) override;
    std::optional<QString> inputText(QWidget* parent, const QString& caption,
                                     const QString& prompt) override;

    QList<Shown> shown;
    QQueue<bool> answers;
    // Answers of the file, folder, save, title list and input dialogs; empty queues
    // cancel.
    QQueue<QStringList> openAnswers;
    QQueue<QString> folderAnswers;
    QQueue<ExportFile> saveAnswers;
    QQueue<QString> listAnswers;
    QQueue<std::optional<QString>> inputAnswers;
    // What the file, folder, save, title list and input dialogs were asked, in order:
    // "open", "folder:<prompt>", "save", "open list", "input:<caption>:<prompt>".
    QStringList asked;
    // Called as each box is shown, before it is answered.
    std::function<void(const Shown&)> onShow;

    // Installs a fresh recorder as the program's Dialogs and returns it.
    static RecordingDialogs* install();
};
