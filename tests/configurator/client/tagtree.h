#pragma once

#include "datagdata.h"
#include "groupdata.h"
#include "item.h"

#include <QMap>
#include <QString>

#include <string>

// A configuration tree of one channel "Line" with one device "Dev" whose
// groups the tests add, and the group map the main window would hand over.
class TagTree {
public:
    TagTree();

    CGroupInfo* addGroup(const std::string& name);
    CDATagInfo* addTag(CItem& group, const std::string& name);
    // Every group of the tree under its key "Line.Dev.<group>".
    QMap<QString, CItem*> groups() const;
    static QString key(const CItem& group);

private:
    CTreeItemRoot m_Root;
    CItem* m_Device = nullptr;
};
