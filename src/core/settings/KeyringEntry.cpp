// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/KeyringEntry.h"

#include "core/base/AppInfo.h"
#include "core/base/Closing.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace
{

bool keyringReachable()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Runs the job to its end and tells how it went. A job the keyring does not answer in
// time is left to end on its own and delete itself then: the keyring's library still
// holds it and calls it back when the answer comes.
KeyringEntry::Result finish(std::unique_ptr<QKeychain::Job> job)
{
    KeyringEntry::Result result;
    if (!keyringReachable()) {
        result.reason = QStringLiteral("no application event loop");
        return result;
    }
    Closing::check();

    job->setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&]() {
        finished = true;
        loop.quit();
    });
    QObject::connect(&Closing::instance(), &Closing::started, &loop, &QEventLoop::quit);
    QTimer::singleShot(KeyringEntry::TimeoutMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        job.release()->setAutoDelete(true);
        Closing::check();
        result.reason = QStringLiteral("the keyring did not answer in %1 seconds")
                            .arg(KeyringEntry::TimeoutMs / 1000);
        return result;
    }
    switch (job->error()) {
    case QKeychain::NoError:
        result.status = KeyringEntry::Status::Done;
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job.get()))
            result.data = read->binaryData();
        break;
    case QKeychain::EntryNotFound:
        result.status = KeyringEntry::Status::NotFound;
        break;
    default:
        result.reason = job->errorString();
        break;
    }
    return result;
}

template <typename Job> std::unique_ptr<Job> makeJob(const QString& key)
{
    auto job = std::make_unique<Job>(AppInfo::productName());
    job->setKey(key);
    // Never a copy in a plain settings file instead of the keyring.
    job->setInsecureFallback(false);
    return job;
}

} // namespace

KeyringEntry::KeyringEntry(const QString& key) : m_key(key) {}

KeyringEntry::Result KeyringEntry::read() const
{
    return finish(makeJob<QKeychain::ReadPasswordJob>(m_key));
}

KeyringEntry::Result KeyringEntry::write(const QByteArray& data) const
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_key);
    job->setBinaryData(data);
    return finish(std::move(job));
}

KeyringEntry::Result KeyringEntry::remove() const
{
    return finish(makeJob<QKeychain::DeletePasswordJob>(m_key));
}
