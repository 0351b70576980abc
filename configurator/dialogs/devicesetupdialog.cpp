#include "devicesetupdialog.h"

DeviceSetupDialog::DeviceSetupDialog(CDeviceInfo* node, QWidget* parent)
    : QDialog(parent)
    , m_Node(node)
{
}

void DeviceSetupDialog::Init() {}
