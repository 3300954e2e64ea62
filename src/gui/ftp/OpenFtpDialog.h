#pragma once

#include <QDialog>
#include <memory>

class Settings;
class TBTDragDropFTP;
class TBTFTPConnection;
namespace Ui
{
class TformOpenFTP;
}

// The Open-from-FTP window: a file-open-like view of a console's folders over the
// program's one connection, shown in its FTP panel.
class TformOpenFTP : public QDialog
{
    Q_OBJECT
public:
    TformOpenFTP(TBTFTPConnection& connection, const Settings& settings, QWidget* owner);
    ~TformOpenFTP() override;

    TBTDragDropFTP* BTDragDropFTP() const;

    // The position in the server table of the console the window shows.
    int console() const { return m_console; }
    void setConsole(int index) { m_console = index; }

    // Folder mode lists folders only and shows the current folder; file mode lists
    // folders and XBE files.
    void SetBrowseMode(bool folders);
    bool folderMode() const { return m_folderMode; }
    // Shows text in the hint strip at the bottom; an empty text hides it.
    void SetHintText(const QString& text);

    void cbLookinChange(int index);
    void tbUpOneLevelClick();
    void tbCreateNewFolderClick();
    void tbDeleteClick();
    void btnOpenClick();
    void BTDragDropFTPDblClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void growBy(int pixels);

    std::unique_ptr<Ui::TformOpenFTP> ui;
    TBTDragDropFTP* m_panel;
    int m_console = 0;
    const Settings& m_settings;
    bool m_folderMode = true; // so the first SetBrowseMode(false) does its work
};
