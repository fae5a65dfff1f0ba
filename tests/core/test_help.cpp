// The help folder against the topics the program asks for: each has a line
// of its own in topics.map, and the page of each line is there.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTextStream>

#include "core/help.h"
#include "platform/help_viewer.h"

namespace {

// The help folder as the build copies it beside the programs.
QString HelpFolder() { return QCoreApplication::applicationDirPath() + "/zethra.help"; }

QMap<int, QString> ReadTopicsMap(const QString& folder) {
  QMap<int, QString> pages;
  QFile file(folder + "/topics.map");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << qPrintable(file.fileName());
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
    EXPECT_EQ(parts.size(), 2) << qPrintable(line);
    bool number = false;
    const int topic = parts.value(0).toInt(&number);
    EXPECT_TRUE(number) << qPrintable(line);
    EXPECT_FALSE(pages.contains(topic)) << "topic " << topic << " twice";
    pages.insert(topic, parts.value(1));
  }
  return pages;
}

}  // namespace

TEST(HelpTopics, EveryTopicTheProgramSendsHasItsOwnPage) {
  const QString folder = HelpFolder();
  const QMap<int, QString> pages = ReadTopicsMap(folder);
  for (const core::HelpTopic topic : core::AllHelpTopics) {
    SCOPED_TRACE(testing::Message() << "topic " << topic);
    ASSERT_TRUE(pages.contains(topic)) << "no line in topics.map";
    EXPECT_TRUE(QFile::exists(folder + "/" + pages[topic])) << qPrintable(pages[topic]);
    // What the help window opens is that page, not the contents.
    EXPECT_EQ(platform::HelpPageFor(folder, topic), pages[topic]);
  }
  for (auto it = pages.begin(); it != pages.end(); ++it)
    EXPECT_TRUE(QFile::exists(folder + "/" + it.value())) << it.key() << " " << qPrintable(it.value());
}
