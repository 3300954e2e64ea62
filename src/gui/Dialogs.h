// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

// Every message box, file or folder dialog and input box of the program goes
// through this interface, so tests can answer them in advance and read their texts.
class Dialogs
{
public:
    enum class Kind {
        Confirm,     // "Confirm", question icon, Yes and No
        Destructive, // the same for a Yes that destroys something: No is the default
        Information, // "Information", OK
        Warning,     // "Warning", OK
        Error,       // "Error", OK
        Plain,       // the application title, no icon, OK
        Failure,     // an error that ended a command: the application title, error icon, OK
    };

    // Where Export list writes, and whether the save dialog's "Title ID list (*.csv)"
    // type was chosen.
    struct ExportFile {
        ExportFile(const QString& name = QString(), bool ids = false) : path(name), titleIdList(ids)
        {
        }
        QString path;
        bool titleIdList;
    };

    virtual ~Dialogs() = default;

protected:
    virtual bool showBox(QWidget* parent, Kind kind, const QString& text) = 0;

public:
    // Shows a box with OK (or Yes and No for Confirm and Destructive); true for OK or Yes.
    // The text may hold what came from outside (a server's reply, a file's name): its
    // control characters are shown as escapes and its very long lines cut, so the box
    // shows what is there and stays on the screen.
    bool show(QWidget* parent, Kind kind, const QString& text)
    {
        return showBox(parent, kind, boxText(text));
    }
    static QString boxText(const QString& text);
    // The longest line a box shows whole.
    static constexpr int MaxBoxLine = 1000;

    // The open dialog for XBE files: every chosen file's full path, in the dialog's
    // order; empty when cancelled.
    virtual QStringList openXbeFiles(QWidget* parent) = 0;
    // The folder chooser with its prompt; empty when cancelled.
    virtual QString chooseFolder(QWidget* parent, const QString& prompt) = 0;
    // The save dialog for the exported list, as text, as CSV or as a title-ID list
    // (asks before replacing a file, appends ".txt" or, with a CSV type chosen, ".csv"
    // to a name without extension); an empty path when cancelled.
    virtual ExportFile saveTextFile(QWidget* parent) = 0;
    // The open dialog for a title list (CSV): the chosen file's full path; empty when
    // cancelled.
    virtual QString openTitleList(QWidget* parent) = 0;
    // An input box; no value when cancelled.
    virtual std::optional<QString> inputText(QWidget* parent, const QString& caption,
                                             const QString& prompt) = 0;

    bool confirm(QWidget* parent, const QString& text) { return show(parent, Kind::Confirm, text); }
    // A question whose Yes destroys something: Enter and Escape answer No.
    bool confirmDestructive(QWidget* parent, const QString& text)
    {
        return show(parent, Kind::Destructive, text);
    }
    void inform(QWidget* parent, const QString& text) { show(parent, Kind::Information, text); }
    void plain(QWidget* parent, const QString& text) { show(parent, Kind::Plain, text); }

    // What a box or dialog for parent is parented to: parent when its window is shown,
    // else the active window (a hidden panel's box belongs to the command that used it),
    // else the first shown main window; never a hidden widget, which would leave the box
    // detached in a corner of the screen.
    static QWidget* ownerFor(QWidget* parent);

    // The caption a box of this kind carries.
    static QString caption(Kind kind);

    // The one instance the program uses; tests install their own.
    static Dialogs& instance();
    static void install(std::unique_ptr<Dialogs> dialogs);
};

// Real Qt dialogs.
class QtDialogs : public Dialogs
{
public:
    bool showBox(QWidget* parent, Kind kind, const QString& text) override;
    QStringList openXbeFiles(QWidget* parent) override;
    QString chooseFolder(QWidget* parent, const QString& prompt) override;
    ExportFile saveTextFile(QWidget* parent) override;
    QString openTitleList(QWidget* parent) override;
    std::optional<QString> inputText(QWidget* parent, const QString& caption,
                                     const QString& prompt) override;

private:
    // Each dialog opens where it was last used, as one dialog object would.
    QString m_openFolder;
    QString m_saveFolder;
    QString m_listFolder;
};
