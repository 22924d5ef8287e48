#pragma once
// Makes a file unreadable for this test, also when the tests run as root: the file loses
// every permission, and while the guard lives the calling thread gives up the right to
// pass over file permissions (root's CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH).

#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvio::test {

class ReadDenied
{
public:
    explicit ReadDenied(const QString &path)
        : m_path(path)
    {
        QFile::setPermissions(m_path, QFileDevice::Permissions());
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_restore = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~ReadDenied()
    {
        if (m_restore)
            ::syscall(SYS_capset, &m_header, m_saved);
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    ReadDenied(const ReadDenied &) = delete;
    ReadDenied &operator=(const ReadDenied &) = delete;

    // True when the file really cannot be opened for reading now.
    bool active() const
    {
        QFile file(m_path);
        return !file.open(QIODevice::ReadOnly);
    }

private:
    QString m_path;
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_restore = false;
};

} // namespace tarvio::test
