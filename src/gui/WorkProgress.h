// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QShortcut;
class QStatusBar;
class QWidget;

// Thrown by WorkProgress::step once the user has cancelled the work. It is no error: the
// command that runs the work catches it to say how far it came, and runCommand lets it
// pass without a box. Like Abandoned it is no std::exception, so handlers of network and
// file errors do not take it for one of theirs.
struct WorkCancelled {
};

// The progress of the window's long work (a scan, Process, an import, many files opened):
// while it runs, the status bar's message shows what is being done with the count so
// far, and Cancel (a button in the status bar, or Escape) asks it to stop after the
// entry at hand.
class WorkProgress : public QObject
{
    Q_OBJECT
public:
    // message is the status bar's label the progress is shown in; the Cancel button is
    // added to bar, Escape works anywhere in window.
    WorkProgress(QStatusBar* bar, QLabel* message, QWidget* window);

    // One piece of work from its start to its end; runs may nest (an import that
    // connects to a console), the outermost one counts.
    class Run
    {
    public:
        explicit Run(WorkProgress& progress);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        WorkProgress& m_progress;
    };

    bool isRunning() const { return m_runs > 0; }
    bool cancelRequested() const { return m_cancelled; }
    void cancel();

    // Called at each entry of the work. At the first call and then every IntervalMs it
    // shows text(), lets queued events run (a click on Cancel among them) and throws
    // Abandoned when the program is closing. Throws WorkCancelled once Cancel was given.
    void step(const std::function<QString()>& text);
    // A word for the user shown for HintMs in place of the progress.
    void hint(const QString& text);

    QPushButton* cancelButton() const { return m_cancel; }

    static constexpr int IntervalMs = 50;
    static constexpr int HintMs = 4000;

signals:
    // A step shows its progress now: the rows found meanwhile can be shown too.
    void showing();
    // The user cancelled the work: a wait that can be cut short may be now.
    void cancelled();
    // The work has ended.
    void finished();

private:
    void begin();
    void end();

    QLabel* m_message;
    QPushButton* m_cancel;
    QShortcut* m_escape;
    QElapsedTimer m_shown;
    QElapsedTimer m_hinted;
    int m_runs = 0;
    bool m_cancelled = false;
};

// "1 file found", "205 files found".
QString filesFoundText(int found);
// How a scan ended: "Scan of hard-drive complete: 205 files found, 3 could not be read."
// ("cancelled" for complete when the user cancelled it; no count of the unreadable
// when there were none).
QString scanEndText(const QString& scan, bool cancelled, int found, int unreadable);
