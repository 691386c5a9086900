// Help shared by every page (sample): opens the topic in a window.
function help(topic) { window.open("help/" + topic + ".html" + getlang(), "help"); }
