// Counts the files written in a set of folders, as the disk sees them: a file replaced through a
// temporary and a rename counts once, with the size it ends with; a file written in place (an
// append) counts once per close. Built on inotify, so it watches any store without a seam.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <map>
#include <vector>

namespace testing_support {

class FolderWrites {
 public:
  struct Count {
    int writes = 0;
    qint64 bytes = 0;
    QStringList files;  // the name of each write, in order
  };

  // Watches each existing folder of `folders` (not their subfolders). Files whose names match
  // one of `ignored` (wildcards) are not counted.
  explicit FolderWrites(const QStringList& folders, QStringList ignored = {})
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), ignored_(std::move(ignored)) {
    for (const QString& folder : folders) watch(folder);
  }
  ~FolderWrites() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderWrites(const FolderWrites&) = delete;
  FolderWrites& operator=(const FolderWrites&) = delete;

  // Adds a folder that came into being after the counter.
  void watch(const QString& folder) {
    if (fd_ < 0 || !QFileInfo(folder).isDir()) return;
    const int wd = inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                     IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO);
    if (wd >= 0) folders_[wd] = folder;
  }

  // Number of writes since the last take, without taking them.
  int peek() {
    drain();
    int n = 0;
    for (const auto& entry : order_) n += counts(entry) ? 1 : 0;
    return n;
  }

  // The writes since the last take.
  Count take() {
    drain();
    Count out;
    for (const auto& entry : order_) {
      if (!counts(entry)) continue;
      ++out.writes;
      out.files.append(entry.name);
      out.bytes += std::max<qint64>(0, QFileInfo(entry.path).size());
    }
    order_.clear();
    return out;
  }

 private:
  bool ignore(const QString& name) const {
    for (const QString& pattern : ignored_) {
      if (QDir::match(pattern, name)) return true;
    }
    return false;
  }

  struct Entry {
    QString path;
    QString name;
    bool created;  // made, not yet seen closed
  };

  // Folders made in a watched one and ignored names are no writes.
  bool counts(const Entry& entry) const {
    return !ignore(entry.name) && !QFileInfo(entry.path).isDir();
  }

  void drain() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const auto folder = folders_.find(event->wd);
        if (folder == folders_.end() || event->len == 0) continue;
        const QString name = QFile::decodeName(event->name);
        // A temporary opened without a name is closed as "#<inode>" after its rename.
        if (name.startsWith(u'#')) continue;
        const QString path = folder->second + u'/' + name;
        const bool afterMove = lastMovedTo_ == path;
        lastMovedTo_.clear();
        if (event->mask & IN_MOVED_TO) {
          order_.push_back({path, name, false});
          lastMovedTo_ = path;
        } else if (event->mask & IN_MOVED_FROM) {
          // A temporary that became another file: its writing was not a write of its own.
          std::erase_if(order_, [&](const Entry& e) { return e.path == path; });
        } else if (event->mask & IN_CREATE) {
          order_.push_back({path, name, true});
        } else if (event->mask & IN_CLOSE_WRITE) {
          // A file just created and now closed is one write; a temporary without a name is
          // closed after the rename that gave it one.
          const bool justCreated =
              !order_.empty() && order_.back().path == path && order_.back().created;
          if (justCreated) {
            order_.back().created = false;
          } else if (!afterMove) {
            order_.push_back({path, name, false});
          }
        }
      }
    }
  }

  int fd_;
  QStringList ignored_;
  std::map<int, QString> folders_;
  std::vector<Entry> order_;
  QString lastMovedTo_;  // the target of the event just before, when it was a rename
};

}  // namespace testing_support
