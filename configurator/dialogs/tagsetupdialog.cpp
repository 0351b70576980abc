/*
 * Edits one Modbus tag: register and value type, byte order, access, segment, address,
 * transformation and emulation. The slots keep the widgets consistent as the person changes them,
 * enabling fields only where the register type allows and recomputing the address and segment
 * limits. On OK the whole form is first written into a trial copy through the model's Set_
 * operations. Only when the name and every field pass is it written into the tag itself, after
 * which the count and payload are emitted. WriteForm stops at the first refused field and returns
 * that field's label for the warning.
 */
#include "tagsetupdialog.h"

#include "ui_tagsetupdialog.h"

#include "datagdata.h"
#include "enumtables.h"
#include "itempayloads.h"
#include "modbustypes.h"
#include "prompt.h"
#include "setupdialogs.h"
#include "tagsettingtexts.h"
#include "texts.h"

#include <QPushButton>

#include <algorithm>

namespace {

// Longest segments the model takes, by register type.
constexpr int kMaxRegistersInSegment = 123;
constexpr int kMaxDiscretesInSegment = 2000;

// Segments from this length on have an offset, up to the length − 2.
constexpr int kFirstLengthWithOffset = 3;

// An index outside the table, including -1 from a combo box with no selection, gives an empty
// text, which is then handed to the setter in place of an entry.
std::wstring Entry(const WTextTable& table, int index)
{
    return index >= 0 && index < static_cast<int>(table.size()) ? table[static_cast<size_t>(index)] : std::wstring();
}

// A number as the person typed it ("-2.5", "1e5"); the model reads a text
// that is none as 0.
bool IsNumber(const QLineEdit* edit)
{
    bool number = false;
    const double value = edit->text().toDouble(&number);
    return number && qIsFinite(value);
}

// Refuses a text that is no number before the model reads it (as 0).
template <class Settings>
bool SetNumber(Settings& settings, bool (Settings::*set)(std::wstring const&), const QLineEdit* edit)
{
    // This short-circuits, so a refused text never reaches the setter and the settings object
    // keeps its earlier value.
    return IsNumber(edit) && (settings.*set)(edit->text().toStdWString());
}

std::wstring Decimal(int value)
{
    return std::to_wstring(value);
}

// The texts the configuration table keeps: OK reads back the very numbers
// stored, so a field nobody touched changes nothing.
QString TransformNumber(float value)
{
    return QString::fromStdWString(TransformNumberText(value));
}

QString Constant(double value)
{
    return QString::fromStdWString(ConstantText(value));
}

bool IsRegTypeIndex(int index)
{
    // Only indexes in this range are cast to a register type; the slots skip their register work
    // for any other index.
    return index >= MB_DISCRETE_INPUT && index <= MB_HOLDING_REGISTER;
}

en_ModbusRegType RegTypeOf(int index)
{
    return static_cast<en_ModbusRegType>(index);
}

} // namespace

TagSetupDialog::TagSetupDialog(CDATagInfo** tag, bool edit, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TagSetupDialog>())
    , m_Tag(*tag)
    , m_Edit(edit)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &TagSetupDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &TagSetupDialog::reject);
    // The count of tags to create shows only for a new tag; an edit always reports one.
    ui->label_23->setVisible(!edit);
    ui->spinBox_5->setVisible(!edit);
    RelabelCancel(*ui->buttonBox);
}

TagSetupDialog::~TagSetupDialog() = default;

void TagSetupDialog::Init()
{
    m_OldName = QString::fromStdString(m_Tag->GetName());
    ui->nameEdit->setText(m_OldName);
    ui->regTypeBox->setCurrentIndex(m_Tag->RegType);
    // A stored value type beyond the list selects nothing (-1).
    ui->valTypeBox->setCurrentIndex(m_Tag->ValType < ui->valTypeBox->count() ? m_Tag->ValType : -1);
    // The slots are called directly because setCurrentIndex emits only on a change. The value type
    // goes first so that the byte order list is filled before the register type slot checks its
    // count.
    on_valTypeBox_currentIndexChanged(ui->valTypeBox->currentIndex());
    on_regTypeBox_currentIndexChanged(m_Tag->RegType);
    // In all three access boxes, index 1 stands for yes and 0 for no.
    ui->readBox->setCurrentIndex(m_Tag->bRead ? 1 : 0);
    ui->writeBox->setCurrentIndex(m_Tag->bWrite ? 1 : 0);
    ui->writeGroupBox->setCurrentIndex(m_Tag->bWriteGroup ? 1 : 0);
    InitSegment();
    // Last, once the value type and the segment have set the address range
    // from the stored settings: an earlier range would clamp the address.
    ui->addrBox->setValue(m_Tag->Addr);
    InitTransform();
    InitEmulation();
}

void TagSetupDialog::InitSegment()
{
    // When the length changes, on_regsInSegmentBox_valueChanged zeroes the offset and caps it at
    // length − 2. The maximum and value set next restore the stored offset, so a stored offset of
    // 4 with length 5 still shows.
    ui->regsInSegmentBox->setValue(m_Tag->RegsInSegment);
    // A stored offset up to the length is valid and shown as it is.
    ui->segmentPosBox->setMaximum(m_Tag->RegsInSegment);
    ui->segmentPosBox->setValue(m_Tag->SegmentPos);
}

// Every kind's fields show the stored settings of that kind or its defaults,
// which a change of kind would give the new settings object.
void TagSetupDialog::InitTransform()
{
    ui->transformTypeBox->setCurrentIndex(m_Tag->TransformType);
    ui->transformWidget->setCurrentIndex(m_Tag->TransformType);
    const CTransform_LineScaleData scale(m_Tag->Transform.get());
    ui->srcMinEdit->setText(TransformNumber(scale.SrcMin));
    ui->srcMaxEdit->setText(TransformNumber(scale.SrcMax));
    ui->dstMinEdit->setText(TransformNumber(scale.DstMin));
    ui->dstMaxEdit->setText(TransformNumber(scale.DstMax));
    ui->factorEdit->setText(TransformNumber(CTransform_FactorData(m_Tag->Transform.get()).Factor));
    // This may force the kind back to none when the register and value types cannot keep a
    // transformation.
    UpdateTransformAvailability();
}

void TagSetupDialog::InitEmulation()
{
    ui->emulTypeBox->setCurrentIndex(m_Tag->EmulType);
    ui->emulWidget->setCurrentIndex(m_Tag->EmulType);
    ui->constEdit->setText(Constant(CEmulData_Const(m_Tag->Emul.get()).Const.dblVal));
    // The sine period is cast to int for the spin box.
    ui->periodBox->setValue(static_cast<int>(CEmulData_Sin(m_Tag->Emul.get()).Period));
}

void TagSetupDialog::on_regTypeBox_currentIndexChanged(int index)
{
    if (IsRegTypeIndex(index)) {
        const en_ModbusRegType regType = RegTypeOf(index);
        const bool registers = ModbusTypes::IsRegister(regType);
        ui->valTypeBox->setEnabled(registers);
        // The byte order box is usable only for registers, and only when the value type has filled
        // it with entries.
        ui->byteOrderBox->setEnabled(registers && ui->byteOrderBox->count() > 0);
        ui->readlabel->setText(Texts::TagReadLabels[index]);
        ui->writeBox->setEnabled(ModbusTypes::IsWritable(regType));
        ui->readBox->setEnabled(true);
        // The offset stays disabled until on_regsInSegmentBox_valueChanged sees a length of three
        // or more.
        ui->segmentPosBox->setEnabled(false);
        UpdateAddressRange();
    }
    // The write label and the group-write box depend on the register type, so both slots run again
    // with their current indexes.
    on_writeGroupBox_currentIndexChanged(ui->writeGroupBox->currentIndex());
    on_writeBox_currentIndexChanged(ui->writeBox->currentIndex());
    UpdateTransformAvailability();
}

void TagSetupDialog::on_valTypeBox_currentIndexChanged(int index)
{
    const int registers = ModbusTypes::GetRegsCount(static_cast<unsigned char>(index));
    // The list is rebuilt for each value type; clearing it also resets its index.
    ui->byteOrderBox->clear();
    ui->byteOrderBox->setEnabled(registers != 0);
    UpdateTransformAvailability();
    UpdateAddressRange();
    if (registers == 0)
        return;
    for (const std::wstring& order : ByteOrderTable(index))
        ui->byteOrderBox->addItem(QString::fromStdWString(order));
    const int stored = m_Tag->ByteOrder;
    // The stored order is kept when the new list has that entry. Otherwise entry 1 is chosen for
    // one-register values and entry 2 for longer ones.
    ui->byteOrderBox->setCurrentIndex(stored < ui->byteOrderBox->count() ? stored : (registers == 1 ? 1 : 2));
}

void TagSetupDialog::on_writeBox_currentIndexChanged(int index)
{
    const en_ModbusRegType regType = RegTypeOf(ui->regTypeBox->currentIndex());
    // Group writing is offered only for a writable register type whose write box is not at index
    // 0.
    ui->writeGroupBox->setEnabled(ModbusTypes::IsWritable(regType) && index != 0);
}

void TagSetupDialog::on_writeGroupBox_currentIndexChanged(int index)
{
    const int regType = ui->regTypeBox->currentIndex();
    if (IsRegTypeIndex(regType))
        ui->writelabel->setText(Texts::TagWriteLabels[regType][index != 0 ? 1 : 0]);
}

void TagSetupDialog::on_regsInSegmentBox_valueChanged(int length)
{
    // Each length change resets the offset to 0 first, so the offset never exceeds the new
    // maximum. For example, length 5 allows offsets 0 to 3, while lengths 1 and 2 disable the
    // offset.
    ui->segmentPosBox->setValue(0);
    const bool hasOffset = length >= kFirstLengthWithOffset;
    if (hasOffset)
        ui->segmentPosBox->setMaximum(length - 2);
    ui->segmentPosBox->setEnabled(hasOffset);
    UpdateAddressRange();
}

void TagSetupDialog::on_addrBox_valueChanged(int)
{
    // A new address can shorten the longest segment allowed, which in turn can change the address
    // maximum.
    UpdateAddressRange();
}

void TagSetupDialog::on_transformTypeBox_currentIndexChanged(int index)
{
    ui->transformWidget->setCurrentIndex(index);
}

void TagSetupDialog::on_emulTypeBox_currentIndexChanged(int index)
{
    ui->emulWidget->setCurrentIndex(index);
}

// The address and the segment length limit each other as the model does: the
// registers one request covers end at the last protocol address at most.
void TagSetupDialog::UpdateAddressRange()
{
    const int regType = ui->regTypeBox->currentIndex();
    if (!IsRegTypeIndex(regType))
        return;
    const int longest = ModbusTypes::IsRegister(RegTypeOf(regType)) ? kMaxRegistersInSegment : kMaxDiscretesInSegment;
    // The segment length is capped by both the register kind's limit (123 registers or 2000
    // discretes) and whatever LongestSpanFrom allows from the current address, whichever is
    // smaller.
    ui->regsInSegmentBox->setMaximum(std::min(longest, CDATagInfo::LongestSpanFrom(ui->addrBox->value())));
    const auto valType = static_cast<en_ModbusValType>(ui->valTypeBox->currentIndex());
    // The address maximum then follows from how many registers the chosen value type and segment
    // length span.
    const int span = CDATagInfo::SpannedRegisters(RegTypeOf(regType), valType, ui->regsInSegmentBox->value());
    ui->addrBox->setMaximum(CDATagInfo::MaxConfiguredAddr(span));
}

// Where the configuration file cannot keep a transformation, none is offered.
void TagSetupDialog::UpdateTransformAvailability()
{
    const bool keeps =
        ModbusTypes::HasTransformation(RegTypeOf(ui->regTypeBox->currentIndex()), ui->valTypeBox->currentIndex());
    if (!keeps)
        ui->transformTypeBox->setCurrentIndex(TRANSFORM_NONE);
    ui->transformGroupBox->setEnabled(keeps);
}

void TagSetupDialog::accept()
{
    QString refusal = NameRefusal(*m_Tag, EnteredName());
    if (refusal.isEmpty()) {
        // The trial copy takes every write first; the tag itself is written only after the trial
        // passes, so a refusal leaves the tag as it was.
        CDATagInfo trial(m_Tag);
        const QString field = WriteForm(trial);
        if (!field.isEmpty())
            refusal = QString(Texts::TagFieldRefused).arg(field);
    }
    if (!refusal.isEmpty()) {
        prompt().warn(this, Texts::TitleAttention, refusal);
        return;
    }
    // Its result goes unchecked because the same values just passed on the trial copy.
    WriteForm(*m_Tag);
    // An edit counts one tag, while a new tag reports the count box's value.
    emit signalInfoCountTag(m_Edit ? 1 : ui->spinBox_5->value());
    emit signalInfoTag(InfoList(TagPayload(*m_Tag)), true);
    QDialog::accept();
}

QString TagSetupDialog::EnteredName() const
{
    const QString text = ui->nameEdit->text();
    return text.isEmpty() ? m_OldName : text;
}

QString TagSetupDialog::WriteForm(CDATagInfo& tag) const
{
    // The name is passed as UTF-8 text, and on refusal its label names the field in the warning.
    if (!CDATagData(&tag).Set_Name(EnteredName().toStdString()))
        return ui->label_name->text();
    QString field = WriteRegister(tag);
    // Each step runs only while no field has been refused, so the returned label is the first
    // refused field in form order.
    if (field.isEmpty())
        field = WriteAccess(tag);
    if (field.isEmpty())
        field = WriteTransform(tag);
    if (field.isEmpty())
        field = WriteEmulation(tag);
    return field;
}

QString TagSetupDialog::WriteRegister(CDATagInfo& tag) const
{
    CDATagData data(&tag);
    if (!data.Set_RegType(Entry(g_wszModbusRegType, ui->regTypeBox->currentIndex())))
        return ui->label_regType->text();
    if (!data.Set_Addr(Decimal(ui->addrBox->value())))
        return ui->label_addr->text();
    // Coils and discrete inputs carry no value type: a missing entry keeps the stored one.
    const int valType = ui->valTypeBox->currentIndex();
    const bool needsValType = ModbusTypes::IsRegister(tag.RegType) || valType >= 0;
    if (needsValType && !data.Set_ValType(Entry(g_wszModbusValType, valType)))
        return ui->label_valType->text();
    // A value type with at most one byte order gets the no-order marker instead of the box's text.
    // tag.ValType has just been set from the form.
    if (ByteOrderTable(tag.ValType).size() <= 1)
        tag.ByteOrder = CDATagInfo::kNoByteOrder;
    else if (!data.Set_ByteOrder(ui->byteOrderBox->currentText().toStdWString()))
        return ui->label_byteOrder->text();
    return {};
}

QString TagSetupDialog::WriteAccess(CDATagInfo& tag) const
{
    CDATagData data(&tag);
    if (!data.Set_bRead(Entry(g_wszYesNo, ui->readBox->currentIndex())))
        return ui->readlabel->text();
    if (!data.Set_bWrite(Entry(g_wszYesNo, ui->writeBox->currentIndex())))
        return ui->writelabel->text();
    if (!data.Set_bWriteGroup(Entry(CDATagData::m_wsz_bWriteGroup, ui->writeGroupBox->currentIndex())))
        return ui->label_writeGroup->text();
    if (!data.Set_RegsInSegment(Decimal(ui->regsInSegmentBox->value())))
        return ui->label_regsInSegment->text();
    if (!data.Set_SegmentPos(Decimal(ui->segmentPosBox->value())))
        return ui->label_segmentPos->text();
    // The address-space check comes after the segment settings because it needs address, type and
    // segment together. A refusal is reported on the address field.
    if (!tag.FitsAddressSpace())
        return ui->label_addr->text();
    return {};
}

QString TagSetupDialog::WriteTransform(CDATagInfo& tag) const
{
    const int kind = ui->transformTypeBox->currentIndex();
    // A new kind, or a tag with no object yet, gets a fresh transform object before its type is
    // set. An unchanged kind keeps its object, and only its numbers are rewritten.
    if (kind != tag.TransformType || !tag.Transform) {
        tag.Transform = CDATagInfo::New_Transform(static_cast<en_TransformType>(kind), nullptr);
        if (!CDATagData(&tag).Set_TransformType(Entry(g_wszTransformType, kind)))
            return ui->label_transformType->text();
    }
    // The four scale fields share their labels, so the group title is put in front to tell them
    // apart.
    auto scaleField = [](QGroupBox* group, QLabel* label) { return group->title() + ": " + label->text(); };
    if (auto* scale = dynamic_cast<CTransform_LineScaleData*>(tag.Transform.get())) {
        // The source type is set from the tag's register and value types before the limits are
        // read.
        scale->SrcType = ModbusTypes::GetValueVT(tag.RegType, tag.ValType);
        if (!SetNumber(*scale, &CTransform_LineScaleData::Set_SrcMin, ui->srcMinEdit))
            return scaleField(ui->srcScaleGroupBox, ui->srcScaleGroupBox_minLabel);
        if (!SetNumber(*scale, &CTransform_LineScaleData::Set_SrcMax, ui->srcMaxEdit))
            return scaleField(ui->srcScaleGroupBox, ui->srcScaleGroupBox_maxLabel);
        if (!SetNumber(*scale, &CTransform_LineScaleData::Set_DstMin, ui->dstMinEdit))
            return scaleField(ui->dstScaleGroupBox, ui->dstScaleGroupBox_minLabel);
        if (!SetNumber(*scale, &CTransform_LineScaleData::Set_DstMax, ui->dstMaxEdit))
            return scaleField(ui->dstScaleGroupBox, ui->dstScaleGroupBox_maxLabel);
    } else if (auto* factor = dynamic_cast<CTransform_FactorData*>(tag.Transform.get())) {
        if (!SetNumber(*factor, &CTransform_FactorData::Set_Factor, ui->factorEdit))
            return ui->label_factor->text();
    }
    return {};
}

QString TagSetupDialog::WriteEmulation(CDATagInfo& tag) const
{
    const int kind = ui->emulTypeBox->currentIndex();
    // As with the transform, a change of kind, or a tag with no object, replaces the emulation
    // object.
    if (kind != tag.EmulType || !tag.Emul) {
        tag.Emul = CDATagInfo::New_Emul(static_cast<en_EmulType>(kind), nullptr);
        if (!CDATagData(&tag).Set_EmulType(Entry(g_wszEmulType, kind)))
            return ui->label_emulType->text();
    }
    if (auto* constant = dynamic_cast<CEmulData_Const*>(tag.Emul.get())) {
        // The constant takes the tag's value type before its number is set.
        constant->Const.vt = ModbusTypes::GetValueVT(tag.RegType, tag.ValType);
        if (!SetNumber(*constant, &CEmulData_Const::Set_Const, ui->constEdit))
            return ui->label_const->text();
    } else if (auto* sine = dynamic_cast<CEmulData_Sin*>(tag.Emul.get())) {
        // The period comes from a spin box, so it is always a number and skips the SetNumber
        // check.
        if (!sine->Set_Period(Decimal(ui->periodBox->value())))
            return ui->label_period->text();
    }
    return {};
}
