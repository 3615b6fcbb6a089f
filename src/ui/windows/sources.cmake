# Settings, PAC editor, exceptions, quick add and About sources are added here.
