one
t(hree|en)
