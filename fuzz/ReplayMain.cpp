// SPDX-License-Identifier: GPL-3.0-or-later
// The main() of a harness built as an ordinary test: feeds the files named on the
// command line, and every file of the folders named there (the saved corpus, every
// input that ever failed included, in name order), to the harness.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{

bool replay(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray input = file.readAll();
    std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                           size_t(input.size()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QFile::decodeName(argv[i]);
        QStringList paths{argument};
        if (QFileInfo(argument).isDir()) {
            const QDir corpus(argument);
            paths.clear();
            for (const QString& name : corpus.entryList(QDir::Files | QDir::Hidden, QDir::Name))
                paths << corpus.filePath(name);
        }
        for (const QString& path : paths) {
            if (!replay(path))
                return 1;
            ++inputs;
        }
    }
    std::printf("%d inputs replayed\n", inputs);
    // A corpus that is not there is a broken test, not a passing one.
    return inputs > 0 ? 0 : 1;
}
