#include "app/frmLogin.h"
#include "platform/Forms.h"
#include "platform/QtTexts.h"
#include "record/RecordThread.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KRN_PP"));
    QApplication::setOrganizationName(QStringLiteral("KRN"));
    qttexts::useGerman();
    forms::show<frmLogin>();
    const int status = QApplication::exec();
    // A record thread still waiting for a server may use the database
    // drivers that the ordinary end would tear down under it.
    if (record::RecordThread::abandoned()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
