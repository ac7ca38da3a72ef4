#pragma once
// The help texts several of the product's modules share ("P_Widening" and
// the others), carried in the library as a built-in block.

// Files the shared texts in the library's text table, once per process: the
// table keeps pointers into texts read here, so they stay for the process's
// life. Set-up thread; allocates; call before any item asks for its help.
void InstallProductTexts();
