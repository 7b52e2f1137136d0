// The per-file decisions after the scan: install, delete or leave each newest version, asking
// the user about files they modified; the size sums of the pending work; the wanted-cell table.
#pragma once

class slice_budget;

// Decides every newest version (do_install, do_delete, progress_at); 1 when done, 0 when the
// user cancelled the whole installation (decisions made so far stay).
int choose_files();

// The same decisions in slices, for the install page of a model of many thousands of files:
// start, then steps until one returns true with choose_files' result in *result. Each step
// does what its budget allows. The decisions, their order and the questions are those of
// choose_files, which runs the same steps in one go. Nothing may change the model or the
// wanted cells between the steps.
void start_choose_files();
bool choose_files_step(slice_budget& budget, int* result);

// Recomputes download_total, install_total, install_count and delete_count of stg. delete_count
// counts current tiles of cells no longer wanted and wanted files the release marks gone that are
// present locally.
void recalc_disk_sizes();

// The same sums in slices (see the decisions above), with the wanted cells taken from the
// installation first (scenery_from_install) when cells_from_install is set. The sums of stg are
// written once they are whole.
void start_disk_sizes(bool cells_from_install);
bool disk_sizes_step(slice_budget& budget);

// True when the pending work is empty: no file to fetch and no file to delete. Judged on counts,
// not on the KB sums, which are 0 for files under 1 KB.
bool nothing_to_update();

// Every offered cell wanted, every other not.
void scenery_take_all();

// The wanted cells are those with a global-scenery file present in the installation. The web
// update uses this so that it leaves the user's installed scenery alone.
void scenery_from_install();
