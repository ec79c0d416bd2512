// Placeholder: the device model lands here.
