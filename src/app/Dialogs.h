#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

// Every message box, file or folder dialog and input box of the program goes
// through this interface, so tests can answer them in advance and read their texts.
class Dialogs
{
public:
    enum class Kind {
        Confirm,     // "Confirm", question icon, Yes and No
        Information, // "Information", OK
        Warning,     // "Warning", OK
        Error,       // "Error", OK
        Plain,       // the application title, no icon, OK
        Failure,     // an error that ended a command: the application title, error icon, OK
    };

    virtual ~Dialogs() = default;

    // Shows a box with OK (or Yes and No for Confirm); true for OK or Yes.
    virtual bool show(QWidget* parent, Kind kind, const QString& text) = 0;

    bool confirm(QWidget* parent, const QString& text) { return show(parent, Kind::Confirm, text); }
    void inform(QWidget* parent, const QString& text) { show(parent, Kind::Information, text); }
    void plain(QWidget* parent, const QString& text) { show(parent, Kind::Plain, text); }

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
    bool show(QWidget* parent, Kind kind, const QString& text) override;
};
