#pragma once

class FolderSync;

/// Runs one whole poll of the sync folder that starts now (the timer's own may be under way).
void pollOnce(FolderSync &sync);
