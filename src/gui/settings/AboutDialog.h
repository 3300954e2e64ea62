#pragma once

#include <QDialog>
#include <memory>

namespace Ui
{
class TformAbout;
}
class TLinkLabel;

// The About box: name, version, description and a mail link for feedback.
class TformAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TformAbout(QWidget* owner);
    ~TformAbout() override;

    TLinkLabel* urlLink() const;

private:
    void FormCreate();

    std::unique_ptr<Ui::TformAbout> ui;
};
