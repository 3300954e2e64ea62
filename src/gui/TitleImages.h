// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/Location.h"
#include "core/xbe/XbeInfo.h"

#include <QCache>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <functional>
#include <optional>

class QTimer;
class TitleListModel;
struct TitleEntry;

// The title image and certificate facts of each row's file, and the title of its game
// folder's dashboard file (DashboardXml), read when a view first asks
// for them (the rows it shows), so that the window stays responsive while a list of
// thousands fills in: local files are read and their icons made by worker threads, in
// small batches in the order asked (each batch shown at once, in one repaint); console
// files in short slices from the event loop.
// The facts go into the model; the icons, made once at IconSide pixels, stay in a
// memory cache and are read again when it dropped them.
//
// Console files are read through the console reader the window sets, only while it
// allows console reads (the Icons style is shown, or a tooltip asks) and only when
// the reader can read now (it says so). What a console read found is also kept on disk
// (imageCacheFolder), so that the next start shows it at once; it is checked against
// the file's size on the console when the console can be asked, and read again when
// the size differs.
class TitleImages : public QObject
{
    Q_OBJECT
public:
    static constexpr int ImageSide = 128;
    // The side the Icons style draws them at.
    static constexpr int IconSide = 64;

    // What a console read gives: the file's size and what it holds; no value when the
    // reader cannot read now (the connection is in use or to another console). Given
    // the size of what is kept on disk of the file (else -1), the reader reads no more
    // when the file still has that size, and says so.
    struct ConsoleRead {
        qint64 size = 0;
        std::optional<Xbe::GameInfo> info; // none: the file is no XBE that can be read
        bool unchanged = false;            // the file has the kept size; info was not read
        // The title of the game folder's dashboard file (empty: none); no value when it
        // was not read.
        std::optional<QString> dashboardTitle = std::nullopt;
    };
    using ConsoleReader =
        std::function<std::optional<ConsoleRead>(const TitleEntry&, qint64 keptSize)>;

    explicit TitleImages(TitleListModel& model, QObject* parent = nullptr);
    // Waits for the local reads under way.
    ~TitleImages() override;

    // The image of the row's file as an icon: a null icon when it has none or is not
    // read yet.
    QIcon icon(int row) const;
    // Asks for the row's file to be read unless it is known (console files only while
    // console reads are allowed). Views ask for the rows they paint.
    void ask(int row);
    // Asks for a local row's file to be read once nothing asked for with ask() waits:
    // views ask for the rows a page further on, so that scrolling finds them read.
    void askAhead(int row);
    // The image of the row's file at up to ImageSide pixels, once its icon is known
    // (a local file is read again for it); asks for nothing.
    QImage fullImage(int row);
    // Reads the row now unless known (a tooltip asks); true when its facts are known.
    bool readNow(int row);

    void setConsoleReader(ConsoleReader reader) { m_consoleReader = std::move(reader); }
    void setConsoleReads(bool allowed);
    // The console files that could not be read when asked are asked for again (the
    // connection is free now), those that may be read now.
    void askAgain();

    // Where console files' images and facts are kept between runs.
    static QString imageCacheFolder();

signals:
    // The image of the row is known now.
    void imageChanged(int row);

private:
    struct Known {
        QImage image;
        Xbe::CertificateFacts facts;
        qint64 size = -1; // of a console file: the size of the file the image is of
        // Of a local file: the title of its dashboard file (empty: none).
        std::optional<QString> dashboardTitle = std::nullopt;
    };
    // What a worker learnt of a local file: no facts when it is no XBE that can be read.
    struct LocalRead {
        Location location;
        std::optional<Xbe::CertificateFacts> facts;
        QImage icon;
        QString dashboardTitle;
    };
    // Reads the file of row from its disk or the console, or from the disk cache; false
    // when nothing new was learnt (it could not be read now, or what is shown holds).
    bool read(int row);
    std::optional<Known> readLocal(const TitleEntry& entry);
    std::optional<Known> readConsole(const TitleEntry& entry);
    // Starts a worker on these local files (each in m_inWork).
    void startLocalReads(const QList<Location>& locations);
    void localReads(const QList<LocalRead>& reads);
    // Shows icon (made at IconSide) for the row; image and size are kept of console files.
    void keep(int row, const Xbe::CertificateFacts& facts, QImage icon,
              const std::optional<QString>& dashboardTitle, const QImage& image = QImage(),
              qint64 size = -1);
    void readSome();
    // Reads on from the event loop while anything asked for waits.
    void readOnLater();
    // Neither known, nor found unreadable, nor waiting for the console or a worker.
    bool isNew(const Location& location) const;
    // The row of location, given the row it was at when asked for (or -1).
    int rowOf(const Location& location, int at) const;
    // The disk cache keeps a PNG per console file: its image (or one transparent pixel
    // when it has none) and, as text, the location it belongs to, the file's size and the
    // facts.
    static std::optional<Known> loadKept(const Location& location);
    static void saveKept(const Location& location, const Known& known);

    TitleListModel& m_model;
    // What the list draws (the icon, made at IconSide once) and, for console files, what
    // the tooltip shows.
    struct Shown {
        QIcon icon;
        QImage image;
        qint64 size = -1; // as in Known
    };
    QCache<Location, Shown> m_images; // by location
    QSet<Location> m_unreadable;      // read, and no XBE whose facts could be read
    QSet<Location> m_notNow;          // console files not read while reads were not allowed
    QSet<Location> m_once;            // console files a tooltip asked for
    QSet<Location> m_checked;         // console files whose disk copy matched their size
    QList<Location> m_waiting;        // locations asked for, in order
    QList<Location> m_ahead;          // locations asked for ahead, in order
    struct Asked {
        int row;    // where it was when asked for (-1: not known)
        bool ahead; // in m_ahead, not in m_waiting
    };
    QHash<Location, Asked> m_asked; // both
    QHash<Location, int> m_inWork;  // local files being read by workers, likewise
    QThreadPool m_workers;
    QTimer* m_slice;
    ConsoleReader m_consoleReader;
    bool m_consoleReads = false;
    bool m_reading = false;
};
