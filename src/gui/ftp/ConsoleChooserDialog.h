#pragma once

#include <QDialog>
#include <QUuid>
#include <memory>
#include <optional>

class Settings;
namespace Ui
{
class TformSelectFTP;
}

// The server chooser: one entry per configured console, the default one selected.
class TformSelectFTP : public QDialog
{
    Q_OBJECT
public:
    TformSelectFTP(QWidget* owner, const Settings& settings);
    ~TformSelectFTP() override;

    // The id of the selected console; no value when none is selected.
    std::optional<QUuid> selectedServer() const;

    void lvFTPsClick();
    void lvFTPsDblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate(const Settings& settings);

    std::unique_ptr<Ui::TformSelectFTP> ui;
};
