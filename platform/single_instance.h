// One instance per user: a local server in the user's runtime folder.  A
// second instance asks the first to raise its main window and then ends;
// only a socket the user owns, with a process of the user's on its other
// end, is taken for the first.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QWidget;

namespace platform {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    First,             // no other instance: this one now answers later starts
    RaisedOther,       // another instance runs and has raised its window
    OtherUnreachable,  // another instance runs but did not answer
  };

  // title names the instance (the program title); runtimeDir empty means
  // the user's runtime folder.
  explicit SingleInstance(const QString& title, const QString& runtimeDir = {},
                          QObject* parent = nullptr);
  ~SingleInstance() override;

  Outcome Claim(int timeoutMs = 2000);

  // The marker: once set, raise requests bring this window to the front
  // (restored when minimised).  Until then requests go unanswered.
  void SetMarker(QWidget* owner);

  QString ServerName() const { return name_; }

 private:
  void onConnection();

  QString name_;
  QLocalServer* server_ = nullptr;
  QPointer<QWidget> owner_;
};

}  // namespace platform
