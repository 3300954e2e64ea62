// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/WorkProgress.h"

#include "core/base/Closing.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>

// Runs long work's progress through a status bar label and turns Cancel or Escape into an
// exception. A Run object calls begin and end; in between, the work calls step for each entry, and
// step lets queued events run. A click handled there reaches cancel, which only sets a flag, and
// step then throws WorkCancelled, so work that never calls step is not stopped.
WorkProgress::WorkProgress(QStatusBar* bar, QLabel* message, QWidget* window)
    : QObject(window), m_message(message), m_cancel(new QPushButton(QStringLiteral("Cancel"), bar)),
      m_escape(new QShortcut(QKeySequence(Qt::Key_Escape), window))
{
    m_cancel->setObjectName(QStringLiteral("cancelWork"));
    m_cancel->setToolTip(QStringLiteral("Stop after the entry at hand (Escape)"));
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->hide();
    bar->addPermanentWidget(m_cancel);
    // Outside a run Escape stays free for the window's other uses.
    m_escape->setEnabled(false);
    connect(m_cancel, &QPushButton::clicked, this, &WorkProgress::cancel);
    connect(m_escape, &QShortcut::activated, this, &WorkProgress::cancel);
}

WorkProgress::Run::Run(WorkProgress& progress) : m_progress(progress)
{
    m_progress.begin();
}

WorkProgress::Run::~Run()
{
    m_progress.end();
}

void WorkProgress::begin()
{
    // Post-increment: the outermost run sees 0 and goes on, a nested one sees 1 and returns, so it
    // cannot clear a cancel already given.
    if (m_runs++ > 0)
        return;
    m_cancelled = false;
    m_shown.invalidate(); // the first step shows at once
    m_cancel->setEnabled(true);
    m_cancel->show();
    m_escape->setEnabled(true);
}

void WorkProgress::end()
{
    // With two nested runs the inner end brings 2 to 1 and returns. m_cancelled keeps its value
    // after the last one, until the next outermost begin.
    if (--m_runs > 0)
        return;
    emit finished();
    m_cancel->hide();
    m_escape->setEnabled(false);
    m_hinted.invalidate();
}

void WorkProgress::cancel()
{
    if (!isRunning())
        return;
    m_cancelled = true;
    m_cancel->setEnabled(false);
    m_message->setText(QStringLiteral("Cancelling..."));
    emit cancelled();
}

void WorkProgress::step(const std::function<QString()>& text)
{
    // Tested before the interval, so a cancel stops the work even when the last showing was under
    // 50 ms ago.
    if (m_cancelled)
        throw WorkCancelled();
    // Every entry's text and events would cost the work many times over.
    if (m_shown.isValid() && !m_shown.hasExpired(IntervalMs))
        return;
    if (!m_hinted.isValid() || m_hinted.hasExpired(HintMs))
        m_message->setText(text());
    emit showing();
    QCoreApplication::processEvents();
    Closing::check();
    // The events just run may have included the click.
    if (m_cancelled)
        throw WorkCancelled();
    // Counted from here: the time the events took is no time of the work's.
    m_shown.start();
}

void WorkProgress::hint(const QString& text)
{
    m_message->setText(text);
    m_hinted.start();
}

QString filesFoundText(int found)
{
    return found == 1 ? QStringLiteral("1 file found")
                      : QStringLiteral("%1 files found").arg(found);
}

QString scanEndText(const QString& scan, bool cancelled, int found, int unreadable)
{
    // One arg call fills all three places at once, so a "%2" inside scan is left as it is.
    QString text =
        QStringLiteral("%1 %2: %3")
            .arg(scan, cancelled ? QStringLiteral("cancelled") : QStringLiteral("complete"),
                 filesFoundText(found));
    if (unreadable > 0)
        text += QStringLiteral(", %1 could not be read").arg(unreadable);
    return text + QLatin1Char('.');
}
