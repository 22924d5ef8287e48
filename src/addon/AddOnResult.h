#pragma once
// The answer of an add-on service. A service that the installed services do not provide
// says so with NotAvailable; it never pretends to have done its work.

#include <QString>
#include <utility>
#include <variant>

namespace tarvio {

enum class AddOnStatus {
    Done,         // the service ran; value holds its answer
    Cancelled,    // the user cancelled the window
    Failed,       // the service ran and failed or refused (wrong password, file not written)
    NotAvailable, // the installed services do not provide this service
};

// A result without a value: AddOnResult<>.
template <typename T = std::monostate>
class AddOnResult
{
public:
    AddOnResult() = default;

    static AddOnResult done(T value = T{}) { return AddOnResult(AddOnStatus::Done, std::move(value), {}); }
    static AddOnResult cancelled() { return AddOnResult(AddOnStatus::Cancelled, T{}, {}); }
    static AddOnResult failed(QString error = {}) { return AddOnResult(AddOnStatus::Failed, T{}, std::move(error)); }
    static AddOnResult notAvailable() { return AddOnResult(AddOnStatus::NotAvailable, T{}, {}); }

    AddOnStatus status() const { return m_status; }
    bool ok() const { return m_status == AddOnStatus::Done; }
    bool isCancelled() const { return m_status == AddOnStatus::Cancelled; }
    bool isAvailable() const { return m_status != AddOnStatus::NotAvailable; }

    // The answer; only meaningful when ok().
    const T &value() const { return m_value; }
    T valueOr(T fallback) const { return ok() ? m_value : std::move(fallback); }
    // Why the service failed (empty unless Failed; may be empty then too).
    const QString &error() const { return m_error; }

private:
    AddOnResult(AddOnStatus status, T value, QString error)
        : m_status(status), m_value(std::move(value)), m_error(std::move(error))
    {
    }

    AddOnStatus m_status = AddOnStatus::NotAvailable;
    T m_value{};
    QString m_error;
};

} // namespace tarvio
