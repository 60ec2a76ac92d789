// A window that reaches its widgets by the designer's numbered names.
void Pokaz(Ui::TForm_Okno* ui, bool dodaj)
{
    ui->CheckBox12->setChecked(dodaj);
    ui->Label12->setText(QString());
    connect(ui->Timer2, &QTimer::timeout, this, &TForm_Okno::Odswiez);
    if (dodaj)
        ui->Action3->trigger();
}
