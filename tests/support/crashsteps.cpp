#include "crashsteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using ta::platform::FileStep;

namespace {

QString normal(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString parentOf(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absolutePath());
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const char *stepName(FileStep step)
{
    switch (step) {
    case FileStep::Append:
        return "append";
    case FileStep::WriteInPlace:
        return "write";
    case FileStep::FlushFile:
        return "flush";
    case FileStep::Create:
        return "create";
    case FileStep::Rename:
        return "rename";
    case FileStep::Remove:
        return "remove";
    case FileStep::FlushFolder:
        return "flush-folder";
    }
    return "?";
}

constexpr QDir::Filters kEntries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

} // namespace

CrashFileSteps::CrashFileSteps(int endAt, Ending ending) : endAt_(endAt), ending_(ending)
{}

CrashFileSteps::~CrashFileSteps()
{
    end();
}

void CrashFileSteps::end()
{
    std::lock_guard lock(m_);
    ended_ = true;
    if (ending_ == Ending::PowerCut && !cut_) {
        cut_ = true;
        powerCut();
    }
}

bool CrashFileSteps::ended() const
{
    std::lock_guard lock(m_);
    return ended_;
}

int CrashFileSteps::steps() const
{
    std::lock_guard lock(m_);
    return count_;
}

QStringList CrashFileSteps::log() const
{
    std::lock_guard lock(m_);
    return log_;
}

bool CrashFileSteps::begin(FileStep step, const QString &path)
{
    if (ended_)
        return false;
    if (endAt_ > 0 && count_ + 1 == endAt_) {
        // A power cut waits for end(): the threads still running must not
        // read what it leaves.
        ended_ = true;
        return false;
    }
    ++count_;
    log_ << QLatin1String(stepName(step)) + QLatin1Char(' ') + path;
    return true;
}

void CrashFileSteps::track(const QString &folder)
{
    if (tracked_.count(folder) || !QFileInfo(folder).isDir())
        return;
    // Never the system's temporary folder or a folder above it: a power cut
    // would write back every file there, other programs' files in the middle
    // of being written among them (it cut a compiler's files beside the run).
    // The runs' own folders are made below it by the test, not by the steps.
    const QString temp = normal(QDir::tempPath());
    if (temp == folder || temp.startsWith(folder + QLatin1Char('/')) || folder == QStringLiteral("/"))
        return;
    tracked_.insert(folder);
    std::map<QString, int> &entries = flushed_[folder];
    const QFileInfoList list = QDir(folder).entryInfoList(kEntries);
    for (const QFileInfo &info : list) {
        const QString path = normal(info.filePath());
        if (current_.count(path))
            continue;
        nodes_.push_back({info.isDir(), info.isDir() ? QByteArray() : bytesOf(path)});
        const int id = static_cast<int>(nodes_.size()) - 1;
        current_[path] = id;
        entries[path] = id;
    }
}

void CrashFileSteps::trackParentOf(const QString &path)
{
    track(parentOf(path));
}

void CrashFileSteps::noteMade(const QString &path, bool folder)
{
    nodes_.push_back({folder, {}});
    current_[path] = static_cast<int>(nodes_.size()) - 1;
    if (folder) {
        tracked_.insert(path);
        flushed_[path]; // nothing in it is on the disk yet
    }
}

bool CrashFileSteps::append(const QString &path, const QByteArray &bytes, bool *created)
{
    std::lock_guard lock(m_);
    if (created)
        *created = false;
    if (!begin(FileStep::Append, path))
        return false;
    const QString p = normal(path);
    trackParentOf(p);
    const bool existed = QFileInfo::exists(p);
    const bool ok = ta::platform::systemFileSteps().append(path, bytes, created);
    if (!existed && QFileInfo::exists(p))
        noteMade(p, false);
    return ok;
}

bool CrashFileSteps::appendLines(const QString &path, const QByteArray &lines, ta::platform::LinesPlaced &placed,
                                 bool *created)
{
    std::lock_guard lock(m_);
    if (created)
        *created = false;
    if (!begin(FileStep::Append, path))
        return false;
    const QString p = normal(path);
    trackParentOf(p);
    const bool existed = QFileInfo::exists(p);
    const bool ok = ta::platform::systemFileSteps().appendLines(path, lines, placed, created);
    if (!existed && QFileInfo::exists(p))
        noteMade(p, false);
    return ok;
}

bool CrashFileSteps::writeInPlace(const QString &path, qint64 offset, const QByteArray &bytes, bool create)
{
    std::lock_guard lock(m_);
    if (!begin(FileStep::WriteInPlace, path))
        return false;
    const QString p = normal(path);
    trackParentOf(p);
    const bool existed = QFileInfo::exists(p);
    const bool ok = ta::platform::systemFileSteps().writeInPlace(path, offset, bytes, create);
    if (!existed && QFileInfo::exists(p))
        noteMade(p, false);
    return ok;
}

bool CrashFileSteps::flushFile(const QString &path)
{
    std::lock_guard lock(m_);
    if (!begin(FileStep::FlushFile, path))
        return false;
    const QString p = normal(path);
    trackParentOf(p);
    const auto it = current_.find(p);
    if (it == current_.end() || !QFileInfo(p).isFile())
        return false;
    nodes_[static_cast<std::size_t>(it->second)].flushed = bytesOf(p);
    return true;
}

bool CrashFileSteps::createFolder(const QString &path)
{
    std::lock_guard lock(m_);
    if (!begin(FileStep::Create, path))
        return false;
    QStringList missing;
    QString p = normal(path);
    while (!QFileInfo::exists(p)) {
        missing.prepend(p);
        const QString parent = parentOf(p);
        if (parent == p)
            break;
        p = parent;
    }
    track(p);
    const bool ok = ta::platform::systemFileSteps().createFolder(path);
    for (const QString &made : std::as_const(missing))
        if (QFileInfo(made).isDir())
            noteMade(made, true);
    return ok;
}

bool CrashFileSteps::rename(const QString &from, const QString &to)
{
    std::lock_guard lock(m_);
    if (!begin(FileStep::Rename, from + QStringLiteral(" -> ") + to))
        return false;
    const QString a = normal(from);
    const QString b = normal(to);
    trackParentOf(a);
    trackParentOf(b);
    const bool ok = ta::platform::systemFileSteps().rename(from, to);
    if (ok) {
        const auto it = current_.find(a);
        const int id = it != current_.end() ? it->second : -1;
        current_.erase(a);
        if (id >= 0)
            current_[b] = id;
    }
    return ok;
}

bool CrashFileSteps::remove(const QString &path)
{
    std::lock_guard lock(m_);
    if (!begin(FileStep::Remove, path))
        return false;
    const QString p = normal(path);
    trackParentOf(p);
    const bool ok = ta::platform::systemFileSteps().remove(path);
    if (!QFileInfo::exists(p))
        current_.erase(p);
    return ok;
}

bool CrashFileSteps::flushFolder(const QString &path)
{
    std::lock_guard lock(m_);
    if (!begin(FileStep::FlushFolder, path))
        return false;
    const QString folder = normal(path);
    track(folder);
    if (!QFileInfo(folder).isDir())
        return false;
    std::map<QString, int> &entries = flushed_[folder];
    entries.clear();
    for (const auto &[p, id] : current_)
        if (parentOf(p) == folder)
            entries[p] = id;
    return true;
}

bool CrashFileSteps::durable(const QString &folder) const
{
    const QString parent = parentOf(folder);
    if (parent == folder || !tracked_.count(parent))
        return true; // untouched since the first step
    const auto it = flushed_.find(parent);
    return it != flushed_.end() && it->second.count(folder) && durable(parent);
}

void CrashFileSteps::powerCut()
{
    std::vector<QString> folders(tracked_.cbegin(), tracked_.cend());
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.size() < b.size() || (a.size() == b.size() && a < b);
    });
    for (const QString &folder : folders) {
        if (!durable(folder))
            continue; // gone with the folder above it
        QDir().mkpath(folder);
        const std::map<QString, int> &keep = flushed_[folder];
        // What the steps made there since its last flush goes; what came
        // there by other means than these steps (a lock file) is no part of it.
        for (const auto &[path, id] : current_) {
            if (keep.count(path) || parentOf(path) != folder)
                continue;
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        for (const auto &[path, id] : keep) {
            const Node &node = nodes_[static_cast<std::size_t>(id)];
            const QFileInfo info(path);
            if (node.folder) {
                if (info.exists() && !info.isDir())
                    QFile::remove(path);
                QDir().mkpath(path);
                continue;
            }
            if (info.isDir())
                QDir(path).removeRecursively();
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(node.flushed);
        }
    }
}
