/*
 * Shows HTML pages from a folder in a single reusable window. A topic number is first turned into
 * a page name through the folder's topics.map, with index.html as the fallback. The page then goes
 * to the shared window, which is created on first use and deleted on close. setFolder has to come
 * before showPage, since the page name is looked up in that folder.
 */
#include "platform/help_viewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/placement.h"

namespace platform {
namespace {

constexpr qint64 MaxPageBytes = 1024 * 1024;

class HelpWindow : public QWidget {
 public:
  explicit HelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Zethra Help"));
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(false);
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
      // Only pages of the help folder are followed.
      if (!url.isRelative() && url.scheme() != QLatin1String("file")) return;
      // Only the last part of the path counts: a link to sub/a.html#x opens a.html in the current
      // folder at anchor x.
      const QString name = QFileInfo(url.path()).fileName();
      if (!name.isEmpty()) showPage(name, url.fragment());
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(640, 520);
  }

  void setFolder(const QString& folder) { folder_ = folder; }

  bool showPage(const QString& page, const QString& anchor = {}) {
    // The checks all come before setHtml, so a refused page leaves the shown one in place;
    // ../a.html fails on its slash.
    if (page.contains(QLatin1Char('/')) || !page.endsWith(QLatin1String(".html"))) return false;
    QFile f(QDir(folder_).filePath(page));
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxPageBytes) return false;
    // Set before the HTML, so that relative images are looked up in the help folder.
    browser_->setSearchPaths({folder_});
    browser_->setHtml(QString::fromUtf8(f.readAll()));
    if (!anchor.isEmpty()) browser_->scrollToAnchor(anchor);
    page_ = page;
    // A page without a title is named by its file: a database's own help
    // page bears the database's name.
    QString title = browser_->documentTitle().trimmed();
    if (title.isEmpty()) title = QFileInfo(page).completeBaseName();
    setWindowTitle(QStringLiteral("Zethra Help - ") + title);
    return true;
  }

  QString page() const { return page_; }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (!event->spontaneous()) PlaceOnScreen(this);
  }

 private:
  QTextBrowser* browser_ = nullptr;
  QString folder_;
  QString page_;
};

// The guarded pointer turns null when the window is deleted, by its own close or with its owner,
// and the next request then makes a new one.
QPointer<HelpWindow>& window() {
  static QPointer<HelpWindow> w;
  return w;
}

}  // namespace

QString HelpPageFor(const QString& helpFolder, int32_t topic) {
  const QDir dir(helpFolder);
  if (topic != 0) {
    QFile map(dir.filePath(QStringLiteral("topics.map")));
    if (map.open(QIODevice::ReadOnly) && map.size() < MaxPageBytes) {
      while (!map.atEnd()) {
        const QString line = QString::fromUtf8(map.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok = false;
        // A line "12 print.html" answers topic 12 if that page exists; otherwise reading goes on,
        // and the first usable match wins.
        if (parts.size() == 2 && parts[0].toInt(&ok) == topic && ok &&
            !parts[1].contains(QLatin1Char('/')) && dir.exists(parts[1]))
          return parts[1];
      }
    }
  }
  return dir.exists(QStringLiteral("index.html")) ? QStringLiteral("index.html") : QString();
}

int32_t ShowHelpWindow(QWidget* owner, const QString& helpFolder, int32_t topic) {
  const QString page = HelpPageFor(helpFolder, topic);
  if (page.isEmpty()) return 0;
  return ShowHelpPage(owner, helpFolder, page);
}

int32_t ShowHelpPage(QWidget* owner, const QString& helpFolder, const QString& page) {
  auto& w = window();
  if (!w) {
    w = new HelpWindow(owner);
    w->setAttribute(Qt::WA_DeleteOnClose);
  }
  w->setFolder(helpFolder);
  if (!w->showPage(page)) return 0;
  w->show();
  w->raise();
  w->activateWindow();
  return 1;
}

void CloseHelpWindow() {
  if (auto& w = window()) w->close();
}

QString ShownHelpPage() {
  auto& w = window();
  // After a close the window can linger until the event loop deletes it, so visibility is tested
  // as well as the pointer.
  return w && w->isVisible() ? w->page() : QString();
}

}  // namespace platform
