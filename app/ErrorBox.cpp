#include "app/ErrorBox.h"

#include "l10n/Language.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <new>

namespace lanternix {
namespace {

ErrorSink& Sink() {
    static ErrorSink sink;
    return sink;
}

} // namespace

ErrorSink SetErrorSink(ErrorSink sink) { return std::exchange(Sink(), std::move(sink)); }

QString CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("内存不足");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

// Messages are raised in the layers' own words and worded in the chosen
// language here, where they are shown.
void ShowErrorBox(const QString& raised) {
    const QString message = QString::fromStdString(TranslateMessage(raised.toStdString()));
    if (Sink()) {
        Sink()(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Lanternix"), message,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace lanternix
