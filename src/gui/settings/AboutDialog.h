// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <memory>

namespace Ui
{
class AboutDialog;
}
class LinkLabel;

// The About box: name, version, description and a mail link for feedback.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* owner);
    ~AboutDialog() override;

    LinkLabel* urlLink() const;

private:
    void setUp();

    std::unique_ptr<Ui::AboutDialog> m_ui;
};
