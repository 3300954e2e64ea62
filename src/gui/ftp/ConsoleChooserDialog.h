// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QUuid>
#include <memory>
#include <optional>

class Settings;
namespace Ui
{
class ConsoleChooserDialog;
}

// The server chooser: one entry per configured console, the default one selected.
class ConsoleChooserDialog : public QDialog
{
    Q_OBJECT
public:
    ConsoleChooserDialog(QWidget* owner, const Settings& settings);
    ~ConsoleChooserDialog() override;

    // The id of the selected console; no value when none is selected.
    std::optional<QUuid> selectedServer() const;

    void consoleClicked();
    void consoleDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUp(const Settings& settings);

    std::unique_ptr<Ui::ConsoleChooserDialog> m_ui;
};
