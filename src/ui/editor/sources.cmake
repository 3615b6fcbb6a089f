# Host editor sources are added here.
