
class NorvaneExtension {
    enable() {
        this._service = new NorvaneDesktopService();
        this._service.enable();
    }

    disable() {
        this._service.disable();
        this._service = null;
    }
}

function init() {
    return new NorvaneExtension();
}
