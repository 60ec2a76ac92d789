// Named widgets, a name that goes on after its digits, a lowercase prefix before the digits and a
// numbered name reached without ui-> are no designer defaults.
void Pokaz(Ui::TForm_Dobre* ui, Ui::TForm_Dobre* gui)
{
    ui->cbWydanieDodaj->setChecked(true);
    ui->Label12Opis->clear();
    ui->edHaslo2->clear();
    gui->Label4->clear();
}
