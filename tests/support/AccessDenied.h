#pragma once
// Takes a right on a file away for a test, also when the tests run as root: the file loses
// permissions, and while the guard lives the calling thread gives up the right to pass
// over file permissions (root's CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH). The file gets
// its owner's read and write rights back at the end.

#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvio::test {

class AccessDenied
{
public:
    enum class Right {
        Read,  // the file cannot be read (nor written)
        Write, // the file can be read, not written
    };

    AccessDenied(const QString &path, Right right)
        : m_path(path)
        , m_right(right)
    {
        QFile::setPermissions(m_path, right == Right::Read ? QFileDevice::Permissions() : QFileDevice::ReadOwner);
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_restore = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~AccessDenied()
    {
        if (m_restore)
            ::syscall(SYS_capset, &m_header, m_saved);
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    AccessDenied(const AccessDenied &) = delete;
    AccessDenied &operator=(const AccessDenied &) = delete;

    // True when the file really cannot be opened for the right taken away now.
    bool active() const
    {
        QFile file(m_path);
        return !file.open(m_right == Right::Read ? QIODevice::ReadOnly : QIODevice::WriteOnly | QIODevice::Append);
    }

private:
    QString m_path;
    Right m_right;
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_restore = false;
};

// The file cannot be read.
class ReadDenied : public AccessDenied
{
public:
    explicit ReadDenied(const QString &path)
        : AccessDenied(path, Right::Read)
    {
    }
};

// The file is read-only.
class WriteDenied : public AccessDenied
{
public:
    explicit WriteDenied(const QString &path)
        : AccessDenied(path, Right::Write)
    {
    }
};

} // namespace tarvio::test
