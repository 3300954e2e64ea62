#pragma once

#include "app/Dialogs.h"

#include <QList>
#include <QQueue>

// Dialogs for tests: records every box it is asked to show and answers from a queue
// filled in advance (Yes/OK when the queue is empty). Never blocks.
class RecordingDialogs : public Dialogs
{
public:
    struct Shown
    {
        Kind kind;
        QString caption;
        QString text;
    };

    bool show(QWidget* parent, Kind kind, const QString& text) override;

    QList<Shown> shown;
    QQueue<bool> answers;

    // Installs a fresh recorder as the program's Dialogs and returns it.
    static RecordingDialogs* install();
};
