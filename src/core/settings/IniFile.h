// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/AppError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

// An in-memory copy of an INI-style settings file.
//
// The file is read once, when the object is made, and written only by save(), which
// writes the whole copy at once. Section names and keys are matched without regard to
// letter case; sections and keys keep their order and the spelling they were first
// written with. Comments (lines starting with ';'), empty lines, lines before the first
// section and lines without '=' are dropped when the file is read, so they do not
// survive a save.
class IniFile
{
public:
    // Reads the file at path if it exists (CR LF or LF line ends, UTF-8); otherwise the
    // copy starts empty. Throws ReadError when the file exists but cannot be read (see
    // readFile), so a later save cannot overwrite settings that were never seen.
    // Reading takes time in proportion to the file's size.
    explicit IniFile(const QString& path);

    // The most a settings file may hold; a larger one is none.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    // A settings file that cannot be read. message() is the whole text, as the window
    // shows it: "Cannot read the settings file "PATH": REASON".
    class ReadError : public AppError
    {
    public:
        ReadError(const QString& path, const QString& reason);
        // Why, in the system's words or the program's: "permission denied", "it is not
        // a regular file", "it is larger than 4 MiB".
        QString reason() const { return m_reason; }

    private:
        QString m_reason;
    };

    // The bytes of the settings file at path, which exists. Throws ReadError when it
    // cannot be opened or read, is not a regular file (a FIFO would never end, a device
    // such as /dev/zero never stop) or holds more than MaxFileSize bytes.
    static QByteArray readFile(const QString& path);

    QString path() const { return m_path; }

    QStringList sections() const;
    bool sectionExists(const QString& section) const;
    QStringList keys(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue = QString()) const;
    // Decimal, or hexadecimal when the value is longer than two characters and starts
    // with "0x" or "0X". A value that is not such a number gives defaultValue.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // readInteger(...) != 0; a value that is not a number gives defaultValue.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    // Replaces the key's value where the key already is, or adds it at the end of its
    // section; a new section is added at the end. Line breaks in the section name, key or
    // value cannot be stored in a line and are replaced by spaces.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    void deleteKey(const QString& section, const QString& key);
    // Removes the section and all its keys.
    void eraseSection(const QString& section);
    // Removes all keys of the section but keeps the section where it is.
    void clearSection(const QString& section);

    // The exact bytes save() writes: every section as "[Name]", its "key=value" lines
    // and one empty line, every line ending in CR LF, UTF-8.
    QByteArray toBytes() const;

    // Writes the whole copy atomically with mode 0600, creating the folder if needed.
    // Throws AppError naming the file on failure; the copy stays as it is.
    void save() const;

    // The number rules of readInteger, for a value as it stands.
    static bool parseInteger(QStringView text, int* value);

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
        QHash<QString, std::size_t> index; // case-folded key -> position in entries
        void rebuildIndex();
    };

    void parse(const QByteArray& data);
    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    Section& sectionForWriting(const QString& name);
    static const Entry* findEntry(const Section& section, const QString& key);
    static Entry* findEntry(Section& section, const QString& key);
    void rebuildIndex();

    QString m_path;
    std::vector<Section> m_sections;
    QHash<QString, std::size_t> m_index; // case-folded name -> position in m_sections
};
