#pragma once

#include "core/settings/Settings.h"

#include <QDialog>
#include <memory>

class QLabel;
class TShellExt;
namespace Ui
{
class TformOptions;
}

// The Options window: edits the program's settings. While it is open the edits live in
// its controls and in a draft of the settings (the server table); OK takes them over
// into the settings and saves them, Cancel drops them. Each opening starts from the
// settings as they are then.
class TformOptions : public QDialog
{
    Q_OBJECT
public:
    TformOptions(Settings& settings, QWidget* owner);
    ~TformOptions() override;

    // Writes the settings file. A failure to write is shown in an error box on owner
    // naming the file; the settings stay in effect. True when the file was written.
    static bool save(Settings& settings, QWidget* owner);

    // The settings as the window's edits make them, before OK.
    const Settings& draft() const { return m_draft; }

    void ShowServer(quint8 i);
    void StoreServer(quint8 i);
    void UpdateServerControls();
    void InsertProductName(QLabel* label);

    int FCurrentFtp() const { return m_currentFtp; }
    bool FUpdating() const { return m_updating; }

    // Shows the FTP page when the window next opens (the connection asks for this).
    void showFtpPage();

    void tbPrevClick();
    void tbNextClick();
    void tbNewClick();
    void tbDeleteClick();
    void cbDefaultXboxClick();
    void btnOkClick();
    void btnCancelClick();
    void btnInstallShellClick();
    void btnUninstallShellClick();

    // The .xbe file-type registration the Install and Uninstall buttons run.
    TShellExt* ShellExt() const { return m_shellExt; }
    void XPPageControlChange(int index);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    // Starts the draft again from the settings and shows it, with server
    // m_currentFtp.
    void LoadSettings();
    void showSimpleSettings();
    void storeSimpleSettings();

    std::unique_ptr<Ui::TformOptions> ui;
    Settings& m_settings;
    Settings m_draft;
    TShellExt* m_shellExt;
    int m_currentFtp = 0;
    bool m_updating = false;
};
