// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalSteps.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

// A 5 ms timer looks for the active modal window and runs the step at the head of the queue on it,
// even from within the nested event loop of exec(). Adding a step starts the timer and an emptied
// queue stops it.
ModalSteps::ModalSteps()
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalSteps::poll);
}

void ModalSteps::add(const std::function<bool(QWidget*)>& step)
{
    m_steps.enqueue(step);
    m_timer.start();
}

void ModalSteps::poll()
{
    QPointer<QWidget> modal = QApplication::activeModalWidget();
    if (m_running || m_steps.isEmpty() || !modal || !modal->isVisible())
        return;
    // A step may run an event loop of its own; without this flag the timer would then run the same
    // step again.
    m_running = true;
    if (m_steps.head()(modal))
        m_steps.dequeue();
    else
        m_unexpected << modal->objectName();
    if (modal && modal->isVisible())
        if (auto* dialog = qobject_cast<QDialog*>(modal.data()))
            dialog->reject();
    m_running = false;
    if (m_steps.isEmpty())
        m_timer.stop();
}
