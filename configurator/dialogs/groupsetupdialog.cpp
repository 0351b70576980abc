#include "groupsetupdialog.h"

GroupSetupDialog::GroupSetupDialog(CGroupInfo* node, QWidget* parent)
    : QDialog(parent)
    , m_Node(node)
{
}

void GroupSetupDialog::Init() {}
