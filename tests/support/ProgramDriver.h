// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <functional>

#ifndef VARNELLE_PROGRAM_DRIVER
#error "VARNELLE_PROGRAM_DRIVER names the program driver"
#endif

// The program as the varnelle executable runs it, in a process of its own: the program
// driver (program_driver_main.cpp), with its home, settings and folder answers in the
// test's folders, and the environment given on top.
class ProgramDriver
{
public:
    ProgramDriver(const QString& home, const QString& settings, const QString& folder,
                  const QProcessEnvironment& extra = QProcessEnvironment())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home);
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                 "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            environment.insert(QLatin1String(name), home);
        environment.insert(QStringLiteral("VARNELLE_SETTINGS"), settings);
        environment.insert(QStringLiteral("VARNELLE_DRIVER_FOLDER"), folder);
        environment.insert(extra);
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(home);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::finished, [this]() {
            m_endedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        });
        m_process.start(QStringLiteral(VARNELLE_PROGRAM_DRIVER), QStringList());
    }
    ~ProgramDriver()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    void send(const QString& line) { m_process.write(line.toUtf8() + '\n'); }
    // Ends the program at once, as kill -9 does: nothing of it runs any more.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Waits until a line the program reported starts with start; false on a time-out
    // or when the program ended.
    bool waitForLine(const QString& start, int timeoutMs = 60000)
    {
        return QTest::qWaitFor(
                   [&]() {
                       read();
                       for (const QString& line : m_lines)
                           if (line.startsWith(start))
                               return true;
                       return m_process.state() == QProcess::NotRunning;
                   },
                   timeoutMs) &&
               hasLine(start);
    }
    bool hasLine(const QString& start) const
    {
        for (const QString& line : m_lines)
            if (line.startsWith(start))
                return true;
        return false;
    }
    QStringList lines() const { return m_lines; }

    // Closes the main window; the milliseconds from the moment it closed (the program
    // reports it) until the process had ended, or -1 when it did not end within
    // timeoutMs. The process may have ended before this test looks. whenClosed, if
    // given, runs once the program has said that the window closes.
    qint64 closeAndTime(int timeoutMs, const std::function<void()>& whenClosed = {})
    {
        send(QStringLiteral("close"));
        if (!waitForLine(QStringLiteral("done close ")))
            return -1;
        if (whenClosed)
            whenClosed();
        qint64 closedAt = -1;
        for (const QString& line : m_lines)
            if (line.startsWith(QLatin1String("done close ")))
                closedAt = line.section(QLatin1Char(' '), 2).toLongLong();
        if (!QTest::qWaitFor([this]() { return m_endedAt >= 0; }, timeoutMs) || closedAt < 0)
            return -1;
        return m_endedAt - closedAt;
    }
    // Waits for the program to end; its exit code, or -1 when it did not end normally
    // within timeoutMs.
    int waitForExit(int timeoutMs = 60000)
    {
        if (!QTest::qWaitFor([this]() { return m_process.state() == QProcess::NotRunning; },
                             timeoutMs) ||
            m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        read();
        return m_process.exitCode();
    }
    bool endedNormally() const
    {
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    void read()
    {
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
    QStringList m_lines;
    qint64 m_endedAt = -1; // when the process ended, on the steady clock (ms)
};
