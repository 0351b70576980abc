#include "tagsetupdialog.h"

TagSetupDialog::TagSetupDialog(CDATagInfo** tag, bool /*edit*/, QWidget* parent)
    : QDialog(parent)
    , m_Tag(*tag)
{
}

void TagSetupDialog::Init() {}
