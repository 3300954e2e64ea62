// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QQueue>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

// Acts on the program's modal windows as they show. Each step waits for the next modal
// window of its type and runs on it; a step that leaves its window open gets it
// cancelled, so a failing step never leaves a test waiting in exec(). A test checks at
// its end that no step is left over and nothing unexpected showed.
class ModalSteps : public QObject
{
public:
    ModalSteps();

    template <typename T> void then(const std::function<void(T*)>& step)
    {
        add([step](QWidget* modal) {
            T* window = qobject_cast<T*>(modal);
            if (window)
                step(window);
            return window != nullptr;
        });
    }
    int pending() const { return int(m_steps.size()); }
    // Modal windows that showed when a step waited for another kind; each was cancelled.
    QStringList unexpected() const { return m_unexpected; }

private:
    void add(const std::function<bool(QWidget*)>& step);
    void poll();

    QTimer m_timer;
    QQueue<std::function<bool(QWidget*)>> m_steps;
    QStringList m_unexpected;
    bool m_running = false;
};
