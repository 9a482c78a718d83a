#include "app/frmLogin.h"
#include "platform/Forms.h"
#include "platform/QtTexts.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KRN_PP"));
    QApplication::setOrganizationName(QStringLiteral("KRN"));
    qttexts::useGerman();
    forms::show<frmLogin>();
    return QApplication::exec();
}
