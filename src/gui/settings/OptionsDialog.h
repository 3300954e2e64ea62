// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/settings/Settings.h"

#include <QDialog>
#include <memory>

class QLabel;
namespace Ui
{
class OptionsDialog;
}

// The Options window: edits the program's settings. While it is open the edits live in
// its controls and in a draft of the settings (the server table); OK takes them over
// into the settings and saves them, Cancel drops them. Each opening starts from the
// settings as they are then.
class OptionsDialog : public QDialog
{
    Q_OBJECT
public:
    OptionsDialog(Settings& settings, QWidget* owner);
    ~OptionsDialog() override;

    // Writes the settings file. A failure to write is shown in an error box on owner
    // naming the file; the settings stay in effect. True when the file was written.
    static bool save(Settings& settings, QWidget* owner);

    // The settings as the window's edits make them, before OK.
    const Settings& draft() const { return m_draft; }

    void showServer(quint8 i);
    void storeServer(quint8 i);
    void updateServerControls();
    void insertProductName(QLabel* label);

    int currentServer() const { return m_currentFtp; }
    bool updating() const { return m_updating; }

    // Shows the FTP page when the window next opens (the connection asks for this).
    void showFtpPage();

    void showPreviousServer();
    void showNextServer();
    void addServer();
    void deleteShownServer();
    void makeDefaultExclusive();
    void acceptEdits();
    void dropEdits();
    // The .xbe file-type registration of the Install and Uninstall buttons (ShellExt).
    void installFileType();
    void uninstallFileType();
    void pageChanged(int index);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setUp();
    // Starts the draft again from the settings and shows it, with server
    // m_currentFtp.
    void reload();
    void showSimpleSettings();
    void storeSimpleSettings();

    std::unique_ptr<Ui::OptionsDialog> m_ui;
    Settings& m_settings;
    Settings m_draft;
    int m_currentFtp = 0;
    bool m_updating = false;
};
